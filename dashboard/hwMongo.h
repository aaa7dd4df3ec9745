// The client of the dashboard database, a MongoDB server that holds one
// status document per store.
#pragma once

namespace veltor::dashboard {

class ThwMongo {
 public:
  // The connection to the dashboard server comes with the MongoDB client.
  ThwMongo() = default;
};

}  // namespace veltor::dashboard
