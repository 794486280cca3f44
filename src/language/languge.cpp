#include "language/languge.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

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
    const auto rule = [&sheet](const QString& shown, const char* label) {
        sheet += QStringLiteral("QMessageBox QPushButton[text=\"%1\"] { qproperty-text: \"%2\"; }\n")
                     .arg(shown, QString::fromUtf8(label));
    };
    for (const ButtonLabel& button : MESSAGE_BOX_BUTTONS) {
        rule(QString::fromUtf8(button.qt_text), english ? button.english : button.chinese);
    }
    // With Qt's translations loaded the buttons carry Qt's own Chinese texts; they get the
    // tool's labels all the same.
    for (const ButtonLabel& button : MESSAGE_BOX_BUTTONS) {
        const QString translated = QCoreApplication::translate("QPlatformTheme", button.qt_text);
        if (translated != QString::fromUtf8(button.qt_text)) {
            rule(translated, english ? button.english : button.chinese);
        }
    }
    return sheet;
}

// Qt's catalogue of its own texts for the Chinese interface; English needs none.
constexpr char QT_CHINESE_CATALOGUE[] = "qtbase_zh_CN";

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

void LanguageControl::applyQtTranslations() const {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // One translator for the application, owned by it; only the GUI thread switches it.
    static QTranslator* translator = nullptr;
    if (translator == nullptr) {
        translator = new QTranslator(app);
    }
    QCoreApplication::removeTranslator(translator);
    if (language_model == LGM_EN) {
        return;
    }
    // Without the catalogue Qt's dialogs stay in English, as they would without this.
    if (translator->load(QString::fromLatin1(QT_CHINESE_CATALOGUE),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    }
}

QString LanguageControl::getLanguageMegBoxType() const {
    return messageBoxSheet(language_model == LGM_EN);
}

QString languageText(const char* key, int model) {
    const QString id = QString::fromLatin1(key);
    return model == LGM_EN ? englishIndex().value(id) : chineseIndex().value(id);
}
