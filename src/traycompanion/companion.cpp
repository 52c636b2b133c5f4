#include "companion.h"

#include "icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

namespace {
constexpr int RETRY_MS = 2000;
constexpr int POPUP_MARGIN = 10;
constexpr int POPUP_BUTTON_W = 120, POPUP_BUTTON_H = 28;
constexpr qint64 MAX_LINE = 1 << 20;  // a line longer than this is no event of the agent

// The tray menu: text and command number; 0 is the separator.
struct MenuRow {
    const char* text;
    long command;
    bool enabled;
};
const MenuRow MENU[] = {
    {"Browse your network", 40006, true}, {"Select Network", 40008, true},
    {"Report a Problem", 40009, false},   {"Expert Console", 40005, true},
    {"Suspend/Resume", 40011, true},      {nullptr, 0, true},
    {"Exit Program", 40004, true},
};

// A pop-up window: closing it by its frame is the Cancel of the dialog.
class PopupWindow : public QWidget {
public:
    std::function<void(int)> answer;

protected:
    void closeEvent(QCloseEvent* ev) override
    {
        if (answer) {
            auto a = std::move(answer);
            answer = nullptr;
            a(2);
        }
        ev->accept();
    }
};

void say(const QString& text)
{
    fprintf(stderr, "tarvik-tray: %s\n", text.toLocal8Bit().constData());
    fflush(stderr);
}
}  // namespace

Companion::Companion(const QString& socket_path, bool verbose)
    : path_(socket_path), verbose_(verbose), menu_(new QMenu())
{
    for (const MenuRow& r : MENU) {
        if (!r.text) {
            menu_->addSeparator();
            continue;
        }
        QAction* act = menu_->addAction(QString::fromLatin1(r.text));
        act->setEnabled(r.enabled);
        long cmd = r.command;
        QObject::connect(act, &QAction::triggered, this, [this, cmd] { send(QString("menu %1").arg(cmd)); });
    }
    tray_.setContextMenu(menu_);
    QObject::connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            send("click");
    });
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, this, [this] { connect_now(); });
    QObject::connect(&sock_, &QLocalSocket::connected, this, [this] { on_connected(); });
    QObject::connect(&sock_, &QLocalSocket::disconnected, this, [this] { on_gone(); });
    QObject::connect(&sock_, &QLocalSocket::errorOccurred, this,
                     [this](QLocalSocket::LocalSocketError e) { on_error(e); });
    QObject::connect(&sock_, &QLocalSocket::readyRead, this, [this] { on_ready(); });
}

void Companion::start()
{
    tray_.setIcon(tray_icon(ICON_NO_AGENT));
    tray_.setToolTip("Orvagent: connecting");
    tray_.show();
    connect_now();
}

void Companion::connect_now()
{
    sock_.abort();
    in_.clear();
    sock_.connectToServer(path_);
}

void Companion::set_state(State s, const QString& why)
{
    if (s == state_)
        return;
    state_ = s;
    say(why);  // one line per change, not per retry
    if (s != CONNECTED) {
        tray_.setIcon(tray_icon(ICON_NO_AGENT));
        tray_.setToolTip(why.left(63));
    }
}

void Companion::on_connected() { set_state(CONNECTED, "connected to the agent at " + path_); }

void Companion::on_gone()
{
    close_windows();
    if (state_ == CONNECTED)
        set_state(NO_AGENT, "the agent went away; waiting for it at " + path_);
    retry_.start(RETRY_MS);
}

void Companion::on_error(QLocalSocket::LocalSocketError err)
{
    if (err == QLocalSocket::SocketAccessError)
        set_state(NO_PERMISSION, "no permission to use " + path_ +
                                     ": the agent must run with TARVIK_GROUP set to a group of this user");
    else if (err == QLocalSocket::ServerNotFoundError || err == QLocalSocket::ConnectionRefusedError)
        set_state(NO_AGENT, "no agent running at " + path_);
    else if (err != QLocalSocket::PeerClosedError)
        set_state(NO_AGENT, "cannot reach the agent at " + path_ + ": " + sock_.errorString());
    // The socket may still be closing here: the retry starts afresh anyway.
    retry_.start(RETRY_MS);
}

void Companion::on_ready()
{
    in_ += sock_.readAll();
    qsizetype at;
    while ((at = in_.indexOf('\n')) >= 0) {
        std::string line = in_.left(at).toStdString();
        in_.remove(0, at + 1);
        handle(parse_event(line));
    }
    if (in_.size() > MAX_LINE)
        in_.clear();
}

void Companion::send(const QString& line)
{
    if (sock_.state() != QLocalSocket::ConnectedState) {
        say("not connected: \"" + line + "\" not sent");
        return;
    }
    sock_.write((line + "\n").toUtf8());
    sock_.flush();
    if (verbose_)
        say("sent " + line);
}

void Companion::handle(const Event& e)
{
    switch (e.kind) {
    case EV_TRAY:
        tray_.setIcon(tray_icon(e.icon));
        tray_.setToolTip(QString::fromStdString(e.text).left(63));
        if (verbose_)
            say(QString("tray %1 \"%2\"").arg(e.icon).arg(QString::fromStdString(e.text)));
        break;
    case EV_POPUP: show_popup(e); break;
    case EV_MSGBOX: show_box(e); break;
    case EV_ASK: show_question(e); break;
    case EV_OPEN:
        if (url_allowed(e.url))
            QDesktopServices::openUrl(QUrl(QString::fromStdString(e.url)));
        break;
    case EV_BEEP: QApplication::beep(); break;
    case EV_OTHER: break;
    }
}

void Companion::show_popup(const Event& e)
{
    long id = e.id;
    auto* w = new PopupWindow();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    w->setWindowTitle("Network Alert");
    auto* top = new QVBoxLayout(w);
    top->setContentsMargins(POPUP_MARGIN, POPUP_MARGIN, POPUP_MARGIN, POPUP_MARGIN);
    auto* kind = new QLabel("Type of alert:");
    auto* title = new QLabel(QString::fromStdString(e.caption));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* text = new QLabel(QString::fromStdString(popup_text(e.text)));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(kind);
    top->addWidget(title);
    top->addWidget(text);
    // The buttons are the last row, of one size, ending at the margin: a
    // script (or a test) finds "Disable Alert" from the window's corner.
    auto* captions = new QHBoxLayout();
    auto* row = new QHBoxLayout();
    struct Btn {
        const char* label;
        const char* caption;
        int number;
    } buttons[] = {
        {"OK", "Close this box", 1},
        {"More Info", "on the vendor's information site", 1004},
        {"Disable Alert", "Disable popups for this type of alert", 1005},
    };
    for (const Btn& b : buttons) {
        auto* pb = new QPushButton(b.label);
        pb->setFixedSize(POPUP_BUTTON_W, POPUP_BUTTON_H);
        auto* cap = new QLabel(b.caption);
        cap->setWordWrap(true);
        cap->setFixedWidth(POPUP_BUTTON_W);
        cap->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        captions->addWidget(cap);
        row->addWidget(pb);
        int n = b.number;
        QObject::connect(pb, &QPushButton::clicked, w, [w, n] {
            if (w->answer) {
                auto a = std::move(w->answer);
                w->answer = nullptr;
                a(n);
            }
            w->close();
        });
    }
    top->addLayout(captions);
    top->addLayout(row);
    w->answer = [this, id](int button) {
        windows_.remove(id);
        send(QString("answer %1 %2").arg(id).arg(button));
    };
    windows_.insert(id, w);
    w->move(e.x, e.y);
    w->show();
    w->raise();
}

void Companion::show_box(const Event& e)
{
    long id = e.id;
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(e.caption),
                                QString::fromStdString(e.text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QObject::connect(box, &QMessageBox::finished, this, [this, id](int) {
        if (windows_.remove(id))
            send(QString("answer %1 1").arg(id));
    });
    windows_.insert(id, box);
    box->show();
}

void Companion::show_question(const Event& e)
{
    long id = e.id;
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(e.caption),
                                QString::fromStdString(e.text), QMessageBox::NoButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QHash<QAbstractButton*, int> numbers;
    for (const std::string& name : e.buttons) {
        int n = button_number(name);
        if (!n)
            continue;
        QString label = QString::fromStdString(name);
        label[0] = label[0].toUpper();
        QPushButton* pb = box->addButton(label, n == 2 || n == 7 ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (n == e.def)
            box->setDefaultButton(pb);
        numbers.insert(pb, n);
    }
    // The box ends before it tells which button was clicked: the answer is
    // taken from the ending. Closed without a button, nothing is answered and
    // the agent keeps its default.
    QObject::connect(box, &QMessageBox::finished, this, [this, id, box, numbers](int) {
        int n = numbers.value(box->clickedButton(), 0);
        if (windows_.remove(id) && n)
            send(QString("answer %1 %2").arg(id).arg(n));
    });
    windows_.insert(id, box);
    box->show();
}

void Companion::close_windows()
{
    QHash<long, QPointer<QWidget>> open;
    open.swap(windows_);  // emptied first: closing answers nobody
    for (QPointer<QWidget>& w : open) {
        if (auto* p = dynamic_cast<PopupWindow*>(w.data()))
            p->answer = nullptr;
        if (w)
            w->close();
    }
}
