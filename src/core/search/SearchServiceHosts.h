#pragma once

#include <string>

namespace sorvanite {

// The hosts of the search services and sites that the search addresses, bangs and the anonymous
// search name. Each may carry a port ("127.0.0.1:8443"); every address built from them is https
// (hxsearch for the app's own page). The defaults are the real services; tests point them at
// loopback servers.
struct SearchServiceHosts {
    // DuckDuckGo's web search; also the domain its redirect links ("/l/?uddg=") live on.
    std::string duckDuckGo = "duckduckgo.com";
    std::string duckDuckGoHTML = "html.duckduckgo.com";
    std::string duckDuckGoLite = "lite.duckduckgo.com";
    std::string startpage = "www.startpage.com";
    std::string braveSearch = "search.brave.com";
    std::string qwant = "www.qwant.com";
    // The English Wikipedia: article search, OpenSearch and page summaries.
    std::string wikipedia = "en.wikipedia.org";
    std::string gitHub = "github.com";
    std::string arXiv = "arxiv.org";
    // The National Vulnerability Database.
    std::string nvd = "nvd.nist.gov";
};

} // namespace sorvanite
