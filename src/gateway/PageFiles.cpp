/*
 * Maps a request path onto a file compiled in under :/page/ and names its Content-Type. find
 * strips the leading slash (or turns "/" into index.html), lets plainName check that the rest is
 * one plain file name, asks typeOf for a type by its ending, and only then looks for the resource.
 * securityHeaders gives the fields PageAnswer puts on every head.
 */
#include "PageFiles.h"

#include <QFileInfo>

namespace {

const QString Folder = QStringLiteral(":/page/");

// Letters, digits, '.', '-' and '_', not starting with a dot: one file of the folder.
bool plainName(const QString &name)
{
    // The length cap and the leading dot are checked first; '/' and '%' then fail the loop below,
    // so no sub-folder and no escaped name gets through.
    if (name.isEmpty() || name.size() > 100 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

PageFiles::File PageFiles::find(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    // For example "/quibbo.js" gives "quibbo.js", while "/a/b.js" gives "a/b.js", which plainName
    // refuses for its slash.
    const QString name = path == QLatin1String("/") ? QStringLiteral("index.html") : path.mid(1);
    if (!plainName(name))
        return {};
    const QByteArray type = typeOf(name);
    // A name with no served ending, such as "notes.txt", finds nothing even when such a resource
    // is there.
    if (type.isEmpty())
        return {};
    const QString resource = Folder + name;
    const QFileInfo info(resource);
    if (!info.exists() || !info.isFile())
        return {};
    return {resource, type};
}

bool PageFiles::complete()
{
    // Only raster.wasm is looked for; the other page files are not checked here.
    return QFileInfo(Folder + QStringLiteral("raster.wasm")).isFile();
}

QByteArray PageFiles::typeOf(const QString &name)
{
    static const QList<QPair<QString, QByteArray>> types = {
        {QStringLiteral(".html"), "text/html; charset=utf-8"},
        {QStringLiteral(".js"), "text/javascript; charset=utf-8"},
        {QStringLiteral(".mjs"), "text/javascript; charset=utf-8"},
        {QStringLiteral(".css"), "text/css; charset=utf-8"},
        {QStringLiteral(".wasm"), "application/wasm"},
        {QStringLiteral(".png"), "image/png"},
        {QStringLiteral(".svg"), "image/svg+xml"},
        {QStringLiteral(".ico"), "image/x-icon"},
        {QStringLiteral(".webmanifest"), "application/manifest+json"},
    };
    for (const auto &[ending, type] : types) {
        if (name.endsWith(ending, Qt::CaseInsensitive))
            return type;
    }
    return {};
}

QList<QPair<QByteArray, QByteArray>> PageFiles::securityHeaders()
{
    // The page runs its own scripts and the raster module and talks only to its own server;
    // it loads nothing from elsewhere and may not be framed.
    return {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
         "img-src 'self' blob: data:; connect-src 'self'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-cache"},
    };
}
