// Lines of the block log for its live page. Not built yet: nothing is kept.
#pragma once

void blocklog_push(const char* line);
