// tarvik-tray: the agent's tray icon, pop-ups and questions on a Linux
// desktop, run by the logged-in user. It speaks the agent's control socket.
#include "companion.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
QString default_socket()
{
    const char* dir = getenv("TARVIK_DIR");
    return QString::fromLocal8Bit(dir && *dir ? dir : "/var/lib/tarvik") + "/ui.sock";
}

int usage()
{
    fprintf(stderr, "usage: tarvik-tray [--socket PATH] [--verbose]\n"
                    "  PATH defaults to $TARVIK_DIR/ui.sock, else /var/lib/tarvik/ui.sock\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    QString path = default_socket();
    bool verbose = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc)
            path = QString::fromLocal8Bit(argv[++i]);
        else if (strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            return usage();
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // a closed pop-up does not end the companion
    Companion c(path, verbose);
    // The panel's tray may start after the session's programs: wait for it.
    int waited = 0;
    QTimer wait_tray;
    QObject::connect(&wait_tray, &QTimer::timeout, [&] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            wait_tray.stop();
            c.start();
        } else if (++waited == 30) {
            fprintf(stderr, "tarvik-tray: no system tray on this desktop yet; still waiting\n");
        }
    });
    wait_tray.start(500);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        wait_tray.stop();
        c.start();
    }
    return app.exec();
}
