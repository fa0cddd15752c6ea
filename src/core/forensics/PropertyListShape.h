#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <optional>

// A look at the shape of an encoded property list before it is decoded, so that input built to
// exhaust the decoder's stack or memory is refused.
namespace sorvanite::PropertyListShape {

// XML form: the deepest nesting of <array> and <dict> elements, counting every opening tag that
// is not self-closed (text that only looks like a tag can only make the count larger).
std::size_t xmlNestingDepth(ByteView xml);

struct BinaryShape {
    std::size_t depth = 0; // nesting levels of the deepest value, the top object included
    std::size_t unfoldedNodes = 0; // values in the tree once every reference is copied out (capped)
    std::size_t references = 0; // object references that the containers hold
    // Bytes of strings and data in the tree once every reference is copied out, strings counted
    // as the decoder stores them in UTF-8 (capped like the nodes)
    std::size_t unfoldedBytes = 0;
};

// Binary form ("bplist00"): none when the trailer, the offset table or a container's references
// point outside the data, a container contains itself, or a dictionary key is a UTF-16 string
// holding U+0000. The walk stops as soon as the nesting
// passes `depthCap` (the depth then reported is depthCap + 1), and unfolded nodes are counted up
// to `unfoldedNodeCap`, their bytes up to `unfoldedByteCap`.
std::optional<BinaryShape> binaryShape(ByteView data, std::size_t depthCap, std::size_t unfoldedNodeCap,
                                       std::size_t unfoldedByteCap);

} // namespace sorvanite::PropertyListShape
