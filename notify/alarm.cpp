// The alarm sound.
#include "app/app.h"
#include "notify/notify.h"

void playAlarm()
{
}

void stopAlarm()
{
}
