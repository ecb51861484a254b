/*
 * Binds DuckDB at run time and runs batches of SQL through it, each run with its own database
 * handle and connection; load must have succeeded first, or run returns false without touching the
 * database.
 */
#include "libraries/DuckDb.h"
#include "platform/RegularFile.h"

namespace korvel
{
bool DuckDb::load (const juce::File& file)
{
    // Cleared first so that a failed load leaves no pointers from an earlier library.
    open = nullptr;
    connect = nullptr;
    query = nullptr;
    disconnect = nullptr;
    close = nullptr;
    if (! files::isRegular (file) || ! library.open (file.getFullPathName()))
        return false;
    open = reinterpret_cast<decltype (open)> (library.getFunction ("duckdb_open"));
    connect = reinterpret_cast<decltype (connect)> (library.getFunction ("duckdb_connect"));
    query = reinterpret_cast<decltype (query)> (library.getFunction ("duckdb_query"));
    disconnect = reinterpret_cast<decltype (disconnect)> (library.getFunction ("duckdb_disconnect"));
    close = reinterpret_cast<decltype (close)> (library.getFunction ("duckdb_close"));
    return open != nullptr && connect != nullptr && query != nullptr && disconnect != nullptr && close != nullptr;
}

bool DuckDb::run (const juce::File& database, const juce::StringArray& statements)
{
    if (open == nullptr || connect == nullptr || query == nullptr || disconnect == nullptr || close == nullptr)
        return false;
    void* db = nullptr;
    void* connection = nullptr;
    bool ok = open (database.getFullPathName().toRawUTF8(), &db) == 0
              && connect (db, &connection) == 0;
    for (int i = 0; ok && i < statements.size(); ++i)
        ok = query (connection, statements[i].toRawUTF8(), nullptr) == 0;
    // Each handle is tested by itself, so a database that opened but did not connect is still
    // closed. The connection goes before the database it belongs to.
    if (connection != nullptr)
        disconnect (&connection);
    if (db != nullptr)
        close (&db);
    return ok;
}

juce::String sqlQuoted (const juce::String& text)
{
    // For example, it's becomes 'it''s'.
    return "'" + text.replace ("'", "''") + "'";
}
}
