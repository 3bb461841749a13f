"""The Beast seam check follows includes: a hub source that reaches Asio or
Beast through a header of the client transports fails it, one that includes
only their plain headers passes."""

import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "CheckBeastSeam.cmake")


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def check(route_includes):
    with tempfile.TemporaryDirectory() as root:
        kernel = "DovelServer/Kernel/Session.cpp"
        write(root, kernel, '#include <boost/asio/ip/tcp.hpp>\n#include "DovelKit/Net/Aliases.hpp"\n')
        write(root, "Sources/DovelKit/Net/Aliases.hpp", "#pragma once\n#include <boost/beast/core/error.hpp>\n")
        write(root, "Sources/DovelKit/Net/Transport.hpp", '#pragma once\n#include "Headers.hpp"\n')
        write(root, "Sources/DovelKit/Net/Headers.hpp", "#pragma once\n#include <string>\n")
        write(root, "DovelServer/Routes/Helper.hpp", f'#pragma once\n#include "{route_includes}"\n')
        write(root, "DovelServer/Routes/Route.cpp", '#include "DovelServer/Routes/Helper.hpp"\n')
        allowed = os.path.join(root, "allowed.txt")
        with open(allowed, "w") as f:
            f.write(os.path.join(root, kernel))
        run = subprocess.run(["cmake", f"-DROOT={root}", f"-DALLOWED={allowed}", "-P", SCRIPT],
                             capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr


def main():
    problems = []
    code, text = check("DovelKit/Net/Aliases.hpp")
    if code == 0:
        problems.append("a route reaching Beast through a client header passed the check")
    elif "DovelServer/Routes/Route.cpp" not in text or "DovelServer/Routes/Helper.hpp" not in text:
        problems.append("the check failed without naming the route's files:\n" + text)
    code, text = check("DovelKit/Net/Transport.hpp")
    if code != 0:
        problems.append("a route including only plain client headers failed the check:\n" + text)
    for problem in problems:
        print("FAIL:", problem)
    print(f"{2 - len(problems)} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
