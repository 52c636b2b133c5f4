// The desktop companion: one connection to the agent's control socket, the
// tray icon and menu it shows, and the windows of pop-ups, boxes and
// questions it opens.
#pragma once
#include <QHash>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "protocol.h"

class QMenu;

class Companion : public QObject {
public:
    Companion(const QString& socket_path, bool verbose);
    void start();

private:
    enum State { CONNECTING, CONNECTED, NO_AGENT, NO_PERMISSION };

    void connect_now();
    void on_connected();
    void on_gone();
    void on_error(QLocalSocket::LocalSocketError err);
    void on_ready();
    void handle(const Event& e);
    void send(const QString& line);
    void set_state(State s, const QString& why);
    void show_popup(const Event& e);
    void show_box(const Event& e);
    void show_question(const Event& e);
    void close_windows();  // the ids belonged to the agent that went away

    QString path_;
    bool verbose_;
    QLocalSocket sock_;
    QTimer retry_;
    QByteArray in_;
    State state_ = CONNECTING;
    QSystemTrayIcon tray_;
    QMenu* menu_;
    QHash<long, QPointer<QWidget>> windows_;
};
