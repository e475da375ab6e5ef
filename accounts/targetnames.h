// The parts of credential target names, shared by the secrets and the
// components that build targets of their own.
#pragma once

#include <QString>

namespace korvel::secrets {

// The text made safe as one path part: ASCII letters, digits, '-', '_' and
// '.' stay, every other UTF-16 unit (each half of a surrogate pair too)
// becomes '_'; an empty text becomes "_". The result has the input's length.
QString safePart(QString const& text);

// The settings profile of the running program: the application name after
// "KORVEL-" (compared case-sensitively), else empty.
QString profileName();

} // namespace korvel::secrets
