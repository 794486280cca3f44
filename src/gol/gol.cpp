/*
 * Creates the program's shared objects in dependency order behind the global `gol`. init() must
 * run before viewStr(), which dereferences gol.language.
 */
#include "gol/gol.h"

#include <QApplication>

#include "config/config.h"
#include "fun/fun.h"
#include "language/languge.h"
#include "language/message_box_labels.h"
#include "res/font.h"
#include "res/icon.h"
#include "version/version.h"

Gol gol;

void setApplicationAttributes() {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

Gol::Gol() = default;
// Defined here, where the member types are complete, as unique_ptr needs for deleting them.
Gol::~Gol() = default;

void Gol::init(QApplication* app) {
    main_app = app;
    version = std::make_unique<Version>();
    icon = std::make_unique<Icon>();
    face_cfg = std::make_unique<FaceConfig>();
    // A missing or unreadable settings file leaves the defaults; nothing to report.
    face_cfg->loadConfig(version->name + ".temp");
    // Needs the loaded settings, whose file name in turn needs `version`; without a stored
    // language it is LGM_CN.
    language = std::make_unique<LanguageControl>(face_cfg->getIntCfg(FACE_I_LANGUAGE).value_or(LGM_CN));
    if (app) {
        language->applyQtTranslations();
        applyMessageBoxSheet(language->getLanguageMegBoxType());
    }
    fun = std::make_unique<Fun>();
    font = std::make_unique<Font>();
}

QString viewStr(const char* key) {
    return languageText(key, gol.language->getModel());
}
