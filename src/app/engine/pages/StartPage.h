#pragma once

#include "engine/pages/HomepageAction.h"
#include "engine/pages/InternalPage.h"
#include "engine/pages/PageResources.h"
#include "engine/pages/StartPageFigures.h"
#include "settings/AppSettings.h"

#include <optional>
#include <string>

// The offline start page, the blank page and the homepage choice. Rendering makes no network
// request: every image is inlined, and nothing is cached between renders.
namespace sorvanite::StartPage {

// The start page in the settings' theme and background, with the live figures.
InternalPage renderStartPage(const AppSettings& settings, const StartPageFigures& figures,
                             const PageResources& resources);

// The blank dark page.
InternalPage renderBlankPage();

// The wallpaper as a "data:" address, by the background style: none for the solid and gradient
// styles (nothing is read); the custom image at `customWallpaperPath` ("image/png" for a ".png"
// path in any case, else "image/jpeg"), falling back to the built-in wallpaper when it is unset
// or cannot be read; the built-in wallpaper for the wallpaper style. The custom file is read on
// the terms of PageResources (regular file, not a link, bounded size).
std::optional<std::string> resolvedBackgroundDataURI(const AppSettings& settings, const PageResources& resources);

// The homepage for `homepageMode`: a custom address is loaded only when it parses as stored and
// its scheme is http or https in any case; anything else gives the start page.
HomepageAction homepageAction(const AppSettings& settings);

} // namespace sorvanite::StartPage
