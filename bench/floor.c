/* The floor for one graypak run: a static C program that does only the I/O a
   conversion cannot avoid. It reads the whole bitmap named by its first
   argument and writes 19220 bytes (a 20-byte header and the 19200-byte packed
   320x240 picture) to the file named by its second. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static unsigned char in[1 << 20];
static unsigned char out[19220];

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: floor in.bmp out.lui\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  size_t got = 0;
  for (ssize_t r; (r = read(fd, in + got, sizeof in - got)) > 0;) {
    got += (size_t)r;
  }
  close(fd);
  /* Something derived from the input, so the read cannot be skipped. */
  memcpy(out, "luim", 4);
  out[sizeof out - 1] = got > 0 ? in[got - 1] : 0;
  const int o = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (o < 0 || write(o, out, sizeof out) != (ssize_t)sizeof out || close(o) != 0) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
