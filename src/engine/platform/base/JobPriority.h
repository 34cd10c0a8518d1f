#pragma once

// How the threads of jobs (exports and the like) stand against the rest of the
// process in the CPU: a job runs below the preview, so that playing and
// seeking stay smooth while a save is running. Linux keeps a nice value per
// thread and a new thread starts with its creator's, so the encoders' and
// decoders' own threads, made on a job's thread, follow it.
namespace brindle::job_priority {

// How many nice steps below the process's priority at the time of the call job
// threads run (0..19; 0: at the same priority, the default). A front end sets it
// once at start; the command line leaves it at 0 unless asked.
void setNiceness(int steps);
int niceness();

// Lowers the calling thread to the jobs' priority. Never raises a thread (an
// unprivileged process cannot); nothing happens at niceness 0.
void lowerCurrentThread();

// The calling thread's nice value (-20..19).
int currentThreadNice();

}  // namespace brindle::job_priority
