// What someone may plant under the name of one of the agent's files to have
// it read or write another: a link to that other file, a link to a name
// beside it not there yet, a second name of it, a FIFO.
#pragma once
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct Planted {
    const char* what;
    void (*plant)(const std::string& at, const std::string& outside);
};

inline const Planted PLANTED[] = {
    {"link to a file", [](const std::string& at, const std::string& o) { symlink(o.c_str(), at.c_str()); }},
    {"dangling link", [](const std::string& at, const std::string& o) { symlink((o + ".new").c_str(), at.c_str()); }},
    {"hard link", [](const std::string& at, const std::string& o) { link(o.c_str(), at.c_str()); }},
    {"fifo", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0600); }},
};
