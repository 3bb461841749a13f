// The desktop application: the services over one HubController, shown by the QML views.
// Kept this small so that linking the program waits on no long compile.
#include <QtQml/qqmlextensionplugin.h>

#include "Dovel/Entry/RunApplication.hpp"

Q_IMPORT_QML_PLUGIN(DovelPlugin)

int main(int argc, char** argv) { return dovel::runApplication(argc, argv); }
