// libkivosim_client.so is the client of include/kivosim_client.h and nothing else.
