// quillon-test-fields: a window with a line edit ("lineEdit"), a text edit ("textEdit") and
// a password field ("passwordField"), driven line by line on standard input. Every command
// answers one line on standard output; texts travel as JSON strings, bytes as hex.
//   focus NAME                      -> ok            give NAME the keyboard focus
//   get NAME                        -> value "TEXT"  the field's text
//   set NAME "TEXT"                 -> ok            replace the field's text
//   select NAME START LENGTH        -> ok            select (UTF-16 units)
//   copy "TEXT" MIME HEX            -> ok            own the clipboard: text plus MIME data
//   clipboard MIME                  -> clipboard "TEXT"|null HEX
//   stall MS                        -> ok            then busy for MS ms: accessibility calls wait
//   announce-menu                   -> ok            a menu bar's item announces the focus, and
//                                                    nothing after it: the field keeps the focus
//   hold-menu                       -> ok            a menu bar announces the focus and says it
//                                                    holds it from then on
//   quit
// On start it prints "ready PID" once its window is shown.
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/ProcessExit.h"

namespace {

QString jsonString(const QString& s) {
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Parses a JSON string that starts at `at` in `line`; returns the text and moves `at` past it.
QString parseJsonString(const QString& line, qsizetype& at) {
    qsizetype end = at + 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    const QString literal = line.mid(at, end - at + 1);
    at = end + 2;
    const auto doc = QJsonDocument::fromJson(("[" + literal + "]").toUtf8());
    return doc.array().at(0).toString();
}

void reply(const QString& line) {
    const QByteArray bytes = (line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// A menu bar that says it holds the focus, as Firefox's does when the shortcut's own Alt taps
// opened it on a busy desktop and the user went on in another window.
class HeldMenuBar : public QAccessibleWidget {
public:
    explicit HeldMenuBar(QWidget* widget) : QAccessibleWidget(widget, QAccessible::MenuBar) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true;
        state.focused = true;
        return state;
    }
};

QAccessibleInterface* heldMenuBarFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType() || object->objectName() != "heldMenu") return nullptr;
    return new HeldMenuBar(static_cast<QWidget*>(object));
}

class Fields : public QWidget {
public:
    Fields() {
        setWindowTitle("quillon-test-fields");
        auto* layout = new QVBoxLayout(this);
        line_ = new QLineEdit(this);
        line_->setObjectName("lineEdit");
        text_ = new QTextEdit(this);
        text_->setObjectName("textEdit");
        password_ = new QLineEdit(this);
        password_->setObjectName("passwordField");
        password_->setEchoMode(QLineEdit::Password);
        layout->addWidget(line_);
        layout->addWidget(text_);
        layout->addWidget(password_);
        resize(480, 320);
    }

    void handle(const QString& line) {
        const QString command = line.section(' ', 0, 0);
        const QString name = line.section(' ', 1, 1);
        QWidget* field = findChild<QWidget*>(name);
        if (command == "quit") {
            QApplication::quit();
        } else if (command == "focus" && field) {
            activateWindow();
            raise();
            field->setFocus(Qt::OtherFocusReason);
            reply("ok");
        } else if (command == "get" && field) {
            reply("value " + jsonString(textOf(field)));
        } else if (command == "set" && field) {
            qsizetype at = line.indexOf('"');
            const QString value = parseJsonString(line, at);
            if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setText(value);
            if (auto* edit = qobject_cast<QTextEdit*>(field)) edit->setPlainText(value);
            reply("ok");
        } else if (command == "select" && field) {
            const int start = line.section(' ', 2, 2).toInt(), length = line.section(' ', 3, 3).toInt();
            if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setSelection(start, length);
            if (auto* edit = qobject_cast<QTextEdit*>(field)) {
                QTextCursor cursor = edit->textCursor();
                cursor.setPosition(start);
                cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                edit->setTextCursor(cursor);
            }
            reply("ok");
        } else if (command == "copy") {
            qsizetype at = line.indexOf('"');
            const QString text = parseJsonString(line, at);
            const QString mimeType = line.mid(at).section(' ', 0, 0);
            const QByteArray bytes = QByteArray::fromHex(line.mid(at).section(' ', 1, 1).toLatin1());
            auto* mime = new QMimeData;
            mime->setText(text);
            mime->setData(mimeType, bytes);
            QApplication::clipboard()->setMimeData(mime);
            reply("ok");
        } else if (command == "stall") {
            // The thread that answers accessibility calls is this one, as in any Qt application:
            // held here, it answers them late, as an application on a busy machine does.
            reply("ok");
            std::this_thread::sleep_for(std::chrono::milliseconds(name.toInt()));
        } else if (command == "announce-menu") {
            announceMenu();
            reply("ok");
        } else if (command == "hold-menu") {
            holdMenu();
            reply("ok");
        } else if (command == "clipboard") {
            const QMimeData* mime = QApplication::clipboard()->mimeData();
            const QString text = mime && mime->hasText() ? jsonString(mime->text()) : "null";
            const QByteArray bytes = mime ? mime->data(name) : QByteArray();
            reply("clipboard " + text + " " + QString::fromLatin1(bytes.toHex()));
        } else {
            reply("error " + line);
        }
    }

private:
    // What a menu bar tells when a lone Alt opens it from the keyboard (its item has the focus), as
    // KDE's editor sometimes does while its window is busy: the item was active for a moment and
    // the field kept the keyboard focus, so the closing announces nothing. The bar is made on the
    // first call, so no other test meets it.
    void announceMenu() {
        if (!menuBar_) {
            menuBar_ = new QMenuBar(this);
            menuBar_->addMenu("File")->addAction("Quit");
            static_cast<QVBoxLayout*>(layout())->setMenuBar(menuBar_);
            menuBar_->show();
        }
        QAccessibleEvent focus(menuBar_, QAccessible::Focus);
        focus.setChild(0);
        QAccessible::updateAccessibility(&focus);
    }

    // The bar is made on the first call, named before anything asks for its accessible
    // interface, so no other test meets it.
    void holdMenu() {
        if (!heldMenu_) {
            heldMenu_ = new QWidget;
            heldMenu_->setObjectName("heldMenu");
            heldMenu_->setFixedHeight(8);
            layout()->addWidget(heldMenu_);
            heldMenu_->show();
        }
        QAccessibleEvent focus(heldMenu_, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }

    static QString textOf(QWidget* field) {
        if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text();
        if (auto* edit = qobject_cast<QTextEdit*>(field)) return edit->toPlainText();
        return {};
    }

    QLineEdit* line_;
    QTextEdit* text_;
    QLineEdit* password_;
    QMenuBar* menuBar_ = nullptr;
    QWidget* heldMenu_ = nullptr;
};

// Shows the window and serves the commands until standard input ends or "quit".
int serve(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("quillon-test-fields");
    QAccessible::installFactory(heldMenuBarFactory);
    Fields window;
    window.show();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            window.handle(QString::fromUtf8(pending.left(nl)));
            pending.remove(0, nl + 1);
        }
    });
    QMetaObject::invokeMethod(
        &window, [] { reply("ready " + QString::number(QApplication::applicationPid())); }, Qt::QueuedConnection);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    return quillon::runMain(argc, argv, serve);
}
