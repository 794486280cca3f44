#pragma once

#include <QString>

inline constexpr int LGM_CN = 0;
inline constexpr int LGM_EN = 1;

// Current user-interface language and string lookup. The language value is not checked:
// anything but LGM_EN reads the Chinese table.
class LanguageControl {
public:
    explicit LanguageControl(int model = LGM_CN);

    // True when the language changed.
    bool setModel(int model);
    int getModel() const { return language_model; }
    bool isChineseModel() const { return language_model == LGM_CN; }
    bool isEnglishModel() const { return language_model == LGM_EN; }

    // Text of `key`; a negative model means the current language. Unknown ids give "".
    QString getStr(const QString& key, int model = -1) const;
    QString getChineseStr(const QString& key) const;
    QString getEnglishStr(const QString& key) const;

    // Application style sheet that relabels the standard message-box buttons. Built from the
    // button texts Qt shows at the moment, so apply the Qt translations first.
    QString getLanguageMegBoxType() const;
    // Loads Qt's own translations (file choosers and their prompts) for the current language
    // into the application, in place of those of the previous language. Like the style sheet
    // it is applied by the callers: at start and after every change of language.
    void applyQtTranslations() const;

private:
    int language_model;
};

// The text of `key` in `model`'s table (LGM_EN or, for anything else, LGM_CN); "" for an
// unknown id. Parts below the window take their language as a value and read it here.
QString languageText(const char* key, int model);
