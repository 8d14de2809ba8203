/*
 * Turns a CorelDRAW or CMX drawing into an SVG page file and reads that file with the inherited
 * SVG loader. load has libcdr render the pages through librevenge's SVG generator and notes
 * whether any page holds text. It then writes every page into the page file and passes that path
 * to SvgLoader::load. getOutlines builds letters from the groups that loading produced, so it has
 * a use only after load succeeds.
 */
#include "document/loaders/cdr_file_loader.h"

#include <exception>
#include <fstream>

#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <libcdr/libcdr.h>

#include "document/loaders/shape_contour_builder.h"
#include "platform/file_utils.h"

namespace qv {

// Each page's own XML declaration and doctype are wrapped in an XML comment, so the file keeps a
// single prolog; every page after the first is preceded by a horizontal rule.
std::string svgPageFileText(const std::vector<std::string>& pages) {
    std::string text;
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n";
    text += "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n";
    text += "<body>\n";
    text += "<?import namespace=\"svg\" urn=\"http://www.w3.org/2000/svg\"?>\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) text += "<hr/>\n";
        text += "<!-- \n";
        text += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
        text += "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";
        text += " -->\n";
        text += pages[i];
        text += "\n";
    }
    text += "</body>\n";
    text += "</html>\n";
    return text;
}

std::string CdrFileLoader::pageFilePath() { return FileUtils::getInstance()->getWritablePath() + "tmp.svg"; }

bool CdrFileLoader::load(std::string path) {
    std::vector<std::string> pages;
    try {
        const std::string nativePath = FileUtils::getInstance()->getSuitableFOpen(path);
        librevenge::RVNGFileStream input(nativePath.c_str());
        librevenge::RVNGStringVector output;
        librevenge::RVNGSVGDrawingGenerator generator(output, "svg");
        bool parsed = false;
        // CDR is tried before CMX; a file that neither format accepts returns false without any
        // parse.
        if (libcdr::CDRDocument::isSupported(&input))
            parsed = libcdr::CDRDocument::parse(&input, &generator);
        else if (libcdr::CMXDocument::isSupported(&input))
            parsed = libcdr::CMXDocument::parse(&input, &generator);
        else
            return false;
        if (!parsed) return false;
        pages.reserve(output.size());
        for (unsigned i = 0; i < output.size(); ++i) pages.emplace_back(output[i].cstr());
        // The SVG pages carry the drawing's text objects as text elements.
        heldText = false;
        // heldText is reset first so that a reused loader does not keep an earlier file's result;
        // it is true when any page has an svg:text element.
        for (const std::string& page : pages) heldText = heldText || page.find("<svg:text") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }

    const std::string pagePath = pageFilePath();
    {
        // trunc drops any longer earlier page file; the check after close catches a failed write,
        // not only a failed open.
        std::ofstream page(pagePath, std::ios::binary | std::ios::trunc);
        if (!page) return false;
        page << svgPageFileText(pages);
        page.close();
        if (!page) return false;
    }
    return SvgLoader::load(pagePath);
}

bool CdrFileLoader::getOutlines(OutlineSet& out) {
    ShapeContourBuilder builder;
    try {
        builder.build(groups, out);
    } catch (const std::exception&) {
        // The polygon library throws on coordinates beyond its range: no letters then.
        out.clear();
        return true;
    }
    // The contour list is replaced only after a build that did not throw; on a throw the earlier
    // list stays.
    contours = std::move(builder.contours);
    return true;
}

}  // namespace qv
