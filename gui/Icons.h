// The toolbar's pictures: icon names the module hands over, resolved to the SVG files we draw.
#pragma once

#include <QIcon>
#include <QString>

namespace korgui {

// The icon of that name ("I_RdgLiveRenderNuvelar", "I_RayTracingToggle_LOG.png"; a file
// extension is ignored), or a null icon when no file of that name exists.
QIcon IconNamed(const QString& name);
// Where the icons are looked up (the resource folder compiled into the program).
QString IconPath(const QString& name);

}  // namespace korgui
