/* A program of a library user: links libQuorinFTP (found by find_package or by
 * pkg-config) and runs one job.
 *   consumer --version   prints "header <QUORINFTP_VERSION> package <version>"
 *   consumer CONFIG      runs the job, exits with its result code */
#include <stdio.h>
#include <string.h>

#include <QuorinFTP.h>

#ifndef CONSUMER_PACKAGE_VERSION
#define CONSUMER_PACKAGE_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  QuorinHostString config;
  int result;
  if (argc != 2) return 101;
  if (strcmp(argv[1], "--version") == 0) {
    printf("header %s package %s\n", QUORINFTP_VERSION, CONSUMER_PACKAGE_VERSION);
    return 0;
  }
  config = QuorinHostStringNew(argv[1]);
  if (!config.chars) return 100;
  result = RunFTP(config);
  QuorinHostStringFree(config);
  return result;
}
