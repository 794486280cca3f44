#include "language/languge.h"

#include <QHash>

#include "gol/gol.h"
#include "language/cn.h"
#include "language/en.h"

namespace {

using Table = std::vector<std::pair<const char*, const char*>>;

QHash<QString, QString> indexTable(const Table& table) {
    QHash<QString, QString> index;
    for (const auto& [id, text] : table) {
        index.insert(QString::fromUtf8(id), QString::fromUtf8(text));
    }
    return index;
}

// Built once, read from any thread afterwards (function-local statics are thread-safe).
const QHash<QString, QString>& chineseIndex() {
    static const QHash<QString, QString> index = indexTable(cnTable());
    return index;
}

const QHash<QString, QString>& englishIndex() {
    static const QHash<QString, QString> index = indexTable(enTable());
    return index;
}

struct ButtonLabel {
    const char* qt_text;
    const char* english;
    const char* chinese;
};

// One rule per standard button, in this order.
constexpr ButtonLabel MESSAGE_BOX_BUTTONS[] = {
    {"OK", "OK", "确定"},
    {"Open", "Open", "打开"},
    {"Save", "Save", "保存"},
    {"Cancel", "Cancel", "取消"},
    {"Close", "Close", "关闭"},
    {"Discard", "Discard", "不保存"},
    {"Don't Save", "Don't Save", "不保存"},
    {"Apply", "Apply", "应用"},
    {"Reset", "Reset", "重置"},
    {"Restore Defaults", "Restore Defaults", "恢复默认"},
    {"Help", "Help", "帮助"},
    {"Save All", "Save All", "保存全部"},
    {"&Yes", "Yes", "是(Y)"},
    {"Yes to &All", "Yes to All", "全部都是"},
    {"&No", "No", "否(N)"},
    {"N&o to All", "No to", "全部都不"},
    {"Abort", "Abort", "终止"},
    {"Retry", "Retry", "重试"},
    {"Ignore", "Ignore", "忽略"},
};

QString messageBoxSheet(bool english) {
    QString sheet;
    for (const ButtonLabel& button : MESSAGE_BOX_BUTTONS) {
        sheet += QStringLiteral("QMessageBox QPushButton[text=\"%1\"] { qproperty-text: \"%2\"; }\n")
                     .arg(QString::fromUtf8(button.qt_text),
                          QString::fromUtf8(english ? button.english : button.chinese));
    }
    return sheet;
}

}  // namespace

LanguageControl::LanguageControl(int model) : language_model(model) {}

bool LanguageControl::setModel(int model) {
    if (language_model == model) {
        return false;
    }
    language_model = model;
    return true;
}

QString LanguageControl::getStr(const QString& key, int model) const {
    const int resolved = model < 0 ? language_model : model;
    return resolved == LGM_EN ? getEnglishStr(key) : getChineseStr(key);
}

QString LanguageControl::getChineseStr(const QString& key) const {
    return chineseIndex().value(key);
}

QString LanguageControl::getEnglishStr(const QString& key) const {
    return englishIndex().value(key);
}

QString LanguageControl::getLanguageMegBoxType() const {
    return messageBoxSheet(language_model == LGM_EN);
}

QString viewStr(const char* key) {
    return gol.language->getStr(QString::fromLatin1(key));
}
