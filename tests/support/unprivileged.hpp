#pragma once
// Access rights do not bind root. A test about them begins with
//   if (test::ran_unprivileged()) return;
// Under root this runs the same test again in a child as an unprivileged user (nobody, through
// setpriv) and checks that run, answering true; otherwise it answers false and the test goes on.
namespace bq::test {

bool ran_unprivileged();

}  // namespace bq::test
