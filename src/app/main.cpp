#include "engine/BrowserViewModel.h"
#include "views/EngineShellModel.h"
#include "views/SorvaniteiOSApp.h"

#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // Keep the vault's keys out of core dumps and away from ptrace by other processes of the user.
    prctl(PR_SET_DUMPABLE, 0);
    sorvanite::SorvaniteiOSApp app(
        [] { return std::make_unique<sorvanite::EngineShellModel>(sorvanite::BrowserViewModel::create()); });
    return app.run(argc, argv);
}
