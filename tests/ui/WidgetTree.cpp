/*
 * Walks a GTK widget tree depth first, each widget before its children. One walk gathers the icon
 * problems of the images and also enters hidden widgets; the other looks for a label's text, skips
 * hidden branches and ends at the first match.
 */
#include "WidgetTree.h"

namespace sorvanite::test {
namespace {

std::string iconProblem(GtkImage* image, GtkIconTheme* theme)
{
    switch (gtk_image_get_storage_type(image)) {
    case GTK_IMAGE_EMPTY:
    // A paintable carries no icon name to look up, so like an empty image it counts as no problem,
    // which the empty string stands for.
    case GTK_IMAGE_PAINTABLE:
        return {};
    case GTK_IMAGE_GICON:
        return "an image from a GIcon";
    case GTK_IMAGE_ICON_NAME:
        break;
    }
    std::string_view name = gtk_image_get_icon_name(image);
    // The prefix also catches names such as "image-missing-symbolic", which would pass the theme
    // lookup when the theme has that icon.
    if (name.starts_with("image-missing") || !gtk_icon_theme_has_icon(theme, name.data()))
        return std::string(name);
    return {};
}

void collect(GtkWidget* widget, GtkIconTheme* theme, std::vector<std::string>& problems)
{
    if (GTK_IS_IMAGE(widget)) {
        if (auto problem = iconProblem(GTK_IMAGE(widget), theme); !problem.empty())
            problems.push_back(std::move(problem));
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collect(child, theme, problems);
}

bool findLabel(GtkWidget* widget, std::string_view text)
{
    // This reads the widget's own flag only, so returning here is what rules out a visible label
    // inside a hidden parent.
    if (!gtk_widget_get_visible(widget))
        return false;
    if (GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget)))
        return true;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (findLabel(child, text))
            return true;
    return false;
}

} // namespace

std::vector<std::string> imagesWithoutThemeIcon(GtkWidget* root)
{
    std::vector<std::string> problems;
    collect(root, gtk_icon_theme_get_for_display(gtk_widget_get_display(root)), problems);
    return problems;
}

bool showsLabel(GtkWidget* root, std::string_view text)
{
    return findLabel(root, text);
}

} // namespace sorvanite::test
