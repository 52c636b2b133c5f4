// Calls the library as an installer does: loads it, hands it a parameter
// block holding the command line, and runs the check.
//
//   runprobe_driver [-w TITLE [-k CLASS]] LIBRARY COMMAND-LINE
//
// -w gives the check an installer window of that title (an unmapped X11
// window of the driver's own), whose title is then the box's default caption;
// -k gives that window a class too. Prints "EntryPoint0: N" and exits with N.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    const char* title = nullptr;
    const char* wclass = nullptr;
    int a = 1;
    if (a + 1 < argc && strcmp(argv[a], "-w") == 0) {
        title = argv[a + 1];
        a += 2;
        if (a + 1 < argc && strcmp(argv[a], "-k") == 0) {
            wclass = argv[a + 1];
            a += 2;
        }
    }
    if (argc - a != 2) {
        fprintf(stderr, "usage: %s [-w TITLE [-k CLASS]] LIBRARY COMMAND-LINE\n", argv[0]);
        return 2;
    }
    void* lib = dlopen(argv[a], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto advanced = (int (*)(const void*))dlsym(lib, "AdvancedEntry");
    auto entry = (int (*)(unsigned long, unsigned long))dlsym(lib, "EntryPoint0");
    if (!advanced || !entry) {
        fprintf(stderr, "%s: AdvancedEntry or EntryPoint0 missing\n", argv[a]);
        return 2;
    }

    unsigned long window = 0;
    Display* d = title ? XOpenDisplay(nullptr) : nullptr;
    if (d) {
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XStoreName(d, window, title);
        if (wclass) {
            char name[] = "runprobe_driver";
            XClassHint hint = {name, const_cast<char*>(wclass)};
            XSetClassHint(d, window, &hint);
        }
        XSync(d, False);
    }

    // The installer's block: only the command-line pointer at offset 24 is read.
    alignas(void*) unsigned char block[64] = {};
    const char* line = argv[a + 1];
    memcpy(block + 24, &line, sizeof line);
    if (advanced(block) != 1) {
        fprintf(stderr, "AdvancedEntry did not return 1\n");
        return 2;
    }
    int rc = entry(window, 0);
    printf("EntryPoint0: %d\n", rc);
    if (d)
        XCloseDisplay(d);
    dlclose(lib);
    return rc;
}
