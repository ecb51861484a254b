#pragma once

namespace korvel
{
// The ring of the last two minutes of the master (completed with recording).
struct RecentMaster
{
};
}
