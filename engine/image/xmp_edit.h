#pragma once
// Changes to an XMP packet that a re-encoded photo needs, made in place. The
// packet is read as XML with its namespaces: a property is known by its
// namespace, whatever prefix names it, and text that merely mentions a
// property's name (a caption, a comment, an attribute value) is never
// touched. Every read is bounds-checked.

#include <cstdint>
#include <vector>

namespace pixtrim {

// Sets every TIFF Orientation property (namespace
// "http://ns.adobe.com/tiff/1.0/") to 1, written as an attribute
// (t:Orientation="6") or as an element, with or without attributes
// (<tiff:Orientation rdf:datatype="...">6</tiff:Orientation>). The value
// is one digit, so the packet keeps its length. False when the packet is no
// XML that can be read safely (unbalanced, a document type declaration, an
// orientation with an undeclared prefix) or an orientation is written in
// another form; the packet must then be left out, and may be half changed.
bool setXmpOrientationUpright(std::vector<uint8_t> &packet);

}  // namespace pixtrim
