#pragma once

#include <QDialog>

#include "ui_about_face.h"

// The About box: logo, tool name, copyright and release date.
class AboutDlg : public QDialog, public Ui_about {
    Q_OBJECT

public:
    explicit AboutDlg(QWidget* parent = nullptr);

    // Fills the texts and images in the current language, then shows the box.
    void show();
};
