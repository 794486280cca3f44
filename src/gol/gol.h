#pragma once

#include <QString>
#include <memory>

class QApplication;
class Version;
class Icon;
class FaceConfig;
class LanguageControl;
class Fun;
class Font;

// The application context: the shared objects every part of the tool reaches. Built once by
// init() before the main window exists and never replaced.
class Gol {
public:
    Gol();
    ~Gol();

    void init(QApplication* app);

    QApplication* main_app = nullptr;
    std::unique_ptr<Version> version;
    std::unique_ptr<Icon> icon;
    std::unique_ptr<FaceConfig> face_cfg;
    std::unique_ptr<LanguageControl> language;
    std::unique_ptr<Fun> fun;
    std::unique_ptr<Font> font;
};

extern Gol gol;

// The text of `key` in the window's current language (gol.language).
QString viewStr(const char* key);

// What the application object must be created with: the high-DPI policy, and raster-only
// widgets (the window draws nothing with OpenGL; without this, showing it first loads the
// OpenGL stack, a software renderer on many machines and the largest single cost of the start).
// Call before the application object exists.
void setApplicationAttributes();
