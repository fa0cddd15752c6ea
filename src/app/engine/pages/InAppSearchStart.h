#pragma once

#include "engine/pages/InAppSearchRequest.h"
#include "engine/pages/InternalPage.h"

namespace sorvanite {

// A search about to run: the placeholder page the tab shows meanwhile, and the request to run.
struct InAppSearchStart {
    InternalPage placeholder;
    InAppSearchRequest request;
};

} // namespace sorvanite
