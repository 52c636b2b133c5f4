// The page "metrics": the agent's counters in the Prometheus text exposition
// format (version 0.0.4), for a Prometheus server that scrapes the agent.
// It takes a login with the metrics permission bit, like any page.
#pragma once
#include <atomic>

#include "rorez/emfs.h"

constexpr char METRICS_PAGE[] = "metrics";
constexpr char METRICS_CONTENT_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";

// The "Metrics page" setting: off, the page answers 404.
extern std::atomic<bool> metrics_on;

// The directory entry of the page, linked after the GUI's own entries.
EmFile* metrics_entry();

// The page's handler: writes the whole page into the session's response.
const char* metrics_page(WebSession* s);

// The "Metrics page" row of the parameters file.
void metrics_params_register();
