/*
 * Writes the given HTML to a temporary file, runs a Python script on it and copies the JSON report
 * the script prints into a PageInspection.
 */
#include "PageInspection.h"

#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "support/TestPaths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanite::test {

PageInspection PageInspection::of(const std::string& html)
{
    TemporaryDirectory folder;
    auto document = folder.path() / "page.html";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(document, std::ios::binary) << html;
    // The search suite's page reader serves every internal page as well.
    auto reader = testSourceDirectory() / "search" / "results_page_check.py";
    auto run = runProcess({"/usr/bin/python3", reader.string(), document.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The report must be the only output, since the whole captured text is parsed as one JSON
    // value.
    auto report = nlohmann::json::parse(run.output);
    PageInspection inspection;
    inspection.scripts = report.at("scripts").get<int>();
    inspection.handlers = report.at("handlers").get<std::vector<std::string>>();
    inspection.unsafeLinks = report.at("unsafeLinks").get<std::vector<std::string>>();
    inspection.links = report.at("links").get<std::vector<std::string>>();
    inspection.classes = report.at("classes").get<std::vector<std::string>>();
    inspection.text = report.at("text").get<std::string>();
    return inspection;
}

} // namespace sorvanite::test
