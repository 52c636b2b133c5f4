#include "shell/lanfile.h"

void lan_file_write() {}
