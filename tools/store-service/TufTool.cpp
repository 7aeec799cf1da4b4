// vessa-tuf: the store's signing tool for The Update Framework metadata.
//   vessa-tuf iniciar --chaves OFFLINE --dados DATA     makes the keys and the first root
//   vessa-tuf assinar-alvos --chaves OFFLINE --dados DATA [--validade SEGUNDOS]
//                                                       signs the newest releases as the next targets
//   vessa-tuf girar-raiz --chaves OFFLINE --dados DATA  signs the next root with a fresh root key
// The root and targets keys stay in OFFLINE, which must not be inside DATA; the
// timestamp and snapshot keys go to DATA/tuf/online for the service.

#include "TufRepository.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
    const char* const usage =
        "usage: vessa-tuf iniciar|assinar-alvos|girar-raiz --chaves OFFLINE --dados DATA [--validade SEGUNDOS]\n";
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << usage;
        return 2;
    }

    const std::string command = argv[1];
    std::string offline, data;
    long long validity = 365LL * 24 * 3600;

    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (i + 1 >= argc)
        {
            std::cerr << usage;
            return 2;
        }

        const std::string value = argv[++i];

        if (arg == "--chaves")          offline = value;
        else if (arg == "--dados")      data = value;
        else if (arg == "--validade")   validity = std::atoll (value.c_str());
        else
        {
            std::cerr << "vessa-tuf: unknown argument " << arg << "\n" << usage;
            return 2;
        }
    }

    if (offline.empty() || data.empty() || validity < 1)
    {
        std::cerr << usage;
        return 2;
    }

    std::string error;
    bool done = false;

    if (command == "iniciar")
        done = storeservice::tufrepo::initialise (offline, data, error);
    else if (command == "assinar-alvos")
        done = storeservice::tufrepo::signTargets (offline, data, validity, error);
    else if (command == "girar-raiz")
        done = storeservice::tufrepo::rotateRoot (offline, data, error);
    else
    {
        std::cerr << usage;
        return 2;
    }

    if (! done)
    {
        std::cerr << "vessa-tuf: " << error << "\n";
        return 1;
    }

    return 0;
}
