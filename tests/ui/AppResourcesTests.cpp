/*
 * Checks the embedded pictures from both ends. One test looks up each start page picture by name,
 * has GDK decode its bytes and compares the pixel size; the other turns a data URI back into bytes
 * and compares them with the resource, then tries names that must find nothing.
 */
#include "base/Base64.h"
#include "resources/AppResources.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace sorvanite;

TEST(AppResourcesTest, ShipsTheStartPagePicturesAsImagesThatADecoderAccepts)
{
    gtk_init();
    struct Case {
        const char* name;
        int width;
        int height;
    };
    for (auto [name, width, height] : {Case{"logo-startpage", 256, 256}, Case{"background", 1600, 1000}}) {
        auto resource = AppResources::find(name);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(resource) << name;
        EXPECT_EQ(resource->mimeType, "image/svg+xml");
        ASSERT_FALSE(resource->bytes.empty());
        // Compares addresses, not contents: both lookups must give the same storage.
        EXPECT_EQ(AppResources::bytes(name).data(), resource->bytes.data());

        // The desktop's own image loader (gdk-pixbuf with librsvg) reads the picture.
        GBytes* bytes = g_bytes_new_static(resource->bytes.data(), resource->bytes.size());
        GError* error = nullptr;
        GdkTexture* texture = gdk_texture_new_from_bytes(bytes, &error);
        g_bytes_unref(bytes);
        ASSERT_NE(texture, nullptr) << name << ": " << (error ? error->message : "");
        EXPECT_EQ(gdk_texture_get_width(texture), width) << name;
        EXPECT_EQ(gdk_texture_get_height(texture), height) << name;
        g_object_unref(texture);
    }
}

TEST(AppResourcesTest, ADataURIHoldsTheResourcesBytesAndAnUnknownNameHasNone)
{
    auto uri = AppResources::dataURI("logo-startpage");
    ASSERT_TRUE(uri);
    const std::string prefix = "data:image/svg+xml;base64,";
    ASSERT_TRUE(uri->starts_with(prefix));
    auto decoded = Base64::decode(std::string_view(*uri).substr(prefix.size()));
    ASSERT_TRUE(decoded);
    auto bytes = AppResources::bytes("logo-startpage");
    // The four-iterator form also fails on differing lengths, so a truncated payload is caught.
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()));

    // Names match whole: neither a leading part nor an added extension finds the picture.
    EXPECT_FALSE(AppResources::find("logo"));
    EXPECT_FALSE(AppResources::dataURI("logo-startpage.svg"));
    EXPECT_TRUE(AppResources::bytes("missing").empty());
}
