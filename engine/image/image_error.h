#pragma once
// The one exception type of the image layer: it carries the failing
// operation's own message text, which the job reports unchanged.

#include <stdexcept>
#include <string>

namespace pixtrim {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A source found damaged while its rows are read: the picture cannot be
// loaded, whatever has been written from its earlier rows.
class DecodeError : public ImageError {
public:
    using ImageError::ImageError;
};

}  // namespace pixtrim
