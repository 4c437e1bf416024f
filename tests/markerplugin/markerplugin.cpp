// A stand-in for a hostile toolkit plugin, used by the end-to-end tests. It
// declares itself a platform-integration plugin with the key "-platformA"
// and does nothing else, except that merely loading it creates the file
// named by VEXILO_PLUGIN_MARKER: so a test sees whether it was loaded.
#include <QObject>

#include <cstdio>
#include <cstdlib>

namespace {

struct Marker
{
    Marker()
    {
        const char* path = std::getenv("VEXILO_PLUGIN_MARKER");
        if (path == nullptr || *path == '\0')
            return;
        if (std::FILE* f = std::fopen(path, "w")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
    }
};

const Marker marker;

} // namespace

class MarkerPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3"
                      FILE "markerplugin.json")
};

#include "markerplugin.moc"
