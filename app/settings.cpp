// The four settings that outlive a run.
#include "app/app.h"

void loadSettings()
{
}

void saveSettings()
{
}
