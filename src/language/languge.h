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

    // Application style sheet that relabels the standard message-box buttons.
    QString getLanguageMegBoxType() const;

private:
    int language_model;
};

// The text of `key` in the tool's current language (gol.language).
QString viewStr(const char* key);
