/*
 * Sets up a modal About box whose fixed wiring is made once in the constructor, while icon, title,
 * logo and text are read from the shared gol object on each show().
 */
#include "about/about_dlg.h"

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "res/font.h"
#include "res/icon.h"
#include "res/palette.h"
#include "version/version.h"

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    setMaximumSize(600, 40);
    // Closing also deletes the dialog, so it must be created with new and not used after OK is
    // pressed.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(okButton, &QPushButton::clicked, this, &QDialog::close);
}

// QWidget::show() is not virtual, so a call through a base pointer would skip these texts.
void AboutDlg::show() {
    const LanguageControl& language = *gol.language;
    setWindowModality(Qt::ApplicationModal);
    setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    setWindowTitle(language.getStr(SEE_ABORT_STR) + QLatin1Char(' ') + gol.version->name);
    // The logo file holds several sizes; the one that fills the label is taken.
    logoLabel->setPixmap(gol.icon->getIcon(ICON_LOGO).pixmap(logoLabel->minimumSize()));
    imageLabel->setText(gol.font->formatHtml(gol.version->tool_name, 5, Palette::INFO, true) +
                        QStringLiteral("<br><br>") + language.getStr(COPYRIGHT) + QStringLiteral("<br><br>") +
                        language.getStr(RELEASE_DATE) + QStringLiteral(": ") + gol.version->tool_build_time);
    okButton->setText(language.getStr(OK_STR));
    QDialog::show();
}
