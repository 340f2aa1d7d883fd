#pragma once

class QCoreApplication;

// Loads Qt's own Japanese texts (standard buttons, the file dialog, its overwrite question)
// from Qt's translations folder, so that they speak the program's language whatever the
// system locale. Returns false when they are not installed; Qt then keeps its English.
bool InstallQtTranslations(QCoreApplication &app);
