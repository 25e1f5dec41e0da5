// A print command that is stuck, for the printer tests:
//
//   stuck_command PIDFILE          never reads its input and never ends
//   stuck_command PIDFILE read     reads its input to the end, then never ends
//
// Either way it first writes its process id to PIDFILE.
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (FILE* f = std::fopen(argv[1], "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    std::fclose(f);
  }
  if (argc > 2 && std::strcmp(argv[2], "read") == 0) {
    char buf[4096];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
  }
  for (;;) pause();
}
