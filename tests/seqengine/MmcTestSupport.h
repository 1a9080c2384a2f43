// What the MMC tests need beyond the shipping interface: the state of a fresh run (settings not
// yet read, no send to pace from, the one reset message not yet sent).
#pragma once

void ForgetMmcRunState();
