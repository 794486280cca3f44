#pragma once

#include <memory>

class QApplication;
class MainDlg;
class Version;
class Icon;
class FaceConfig;
class LanguageControl;
class Fun;
class Font;

// The application context: the shared objects every part of the tool reaches. Built once by
// init() before the main window exists and never replaced; only main_dlg is filled in later.
class Gol {
public:
    Gol();
    ~Gol();

    void init(QApplication* app);

    QApplication* main_app = nullptr;
    MainDlg* main_dlg = nullptr;
    std::unique_ptr<Version> version;
    std::unique_ptr<Icon> icon;
    std::unique_ptr<FaceConfig> face_cfg;
    std::unique_ptr<LanguageControl> language;
    std::unique_ptr<Fun> fun;
    std::unique_ptr<Font> font;
};

extern Gol gol;

// What the application object must be created with: the high-DPI policy, and raster-only
// widgets (the window draws nothing with OpenGL; without this, showing it first loads the
// OpenGL stack, a software renderer on many machines and the largest single cost of the start).
// Call before the application object exists.
void setApplicationAttributes();
