#include "app/register_all.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
  bq::lib::CommandTable table;
  bq::app::register_all(table);
  return bq::app::run(argc, argv, table);
}
