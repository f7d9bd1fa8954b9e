// POSIX: a name is bytes; see native_name.h for the escape.

#include "job/native_name.h"

namespace pixtrim {

QString NameFromNative(std::string_view native) { return DecodeUtf8Escaped(native); }

std::string NativeFromName(const QString &name) { return EncodeUtf8Escaped(name); }

}  // namespace pixtrim
