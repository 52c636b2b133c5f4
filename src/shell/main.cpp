#include "shell/startup.h"

int main(int argc, char** argv) { return tv_main(argc, argv); }
