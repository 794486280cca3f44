#include "language/message_box_labels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>

namespace {

// Watches the application's events for the one moment every widget passes once, its polish,
// and hands message boxes the sheet before their buttons are polished.
class MessageBoxSheetFilter : public QObject {
public:
    using QObject::QObject;

    QString sheet;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* box = qobject_cast<QMessageBox*>(watched); box && box->styleSheet() != sheet) {
                box->setStyleSheet(sheet);
            }
        }
        return false;
    }
};

QPointer<MessageBoxSheetFilter>& filter() {
    static QPointer<MessageBoxSheetFilter> instance;
    return instance;
}

}  // namespace

void applyMessageBoxSheet(const QString& sheet) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    if (!filter()) {
        filter() = new MessageBoxSheetFilter(app);
        app->installEventFilter(filter());
    }
    filter()->sheet = sheet;
}

QString appliedMessageBoxSheet() {
    return filter() ? filter()->sheet : QString();
}
