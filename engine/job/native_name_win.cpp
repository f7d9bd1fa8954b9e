// Windows: a name is UTF-16; the engine's native form is its UTF-8.

#include "job/native_name.h"

namespace pixtrim {

QString NameFromNative(std::string_view native) {
    return QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()));
}

std::string NativeFromName(const QString &name) { return name.toStdString(); }

}  // namespace pixtrim
