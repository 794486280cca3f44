#pragma once

#include <QString>

// The standard buttons of message boxes are relabelled in the tool's language by a style
// sheet that only message boxes carry. Set on the application it would put every widget of the
// window under style-sheet matching, which made up a third of the start-up.
//
// Every message box polished from now on, the tool's own and Qt's (the file choosers' prompts),
// takes `sheet`. GUI thread only.
void applyMessageBoxSheet(const QString& sheet);

// The sheet message boxes take now; empty before the first apply.
QString appliedMessageBoxSheet();
